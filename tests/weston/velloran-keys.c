/*
 * A weston module for the end-to-end tests: a keyboard the tests type on,
 * and a record of which window has its focus. Weston's headless back end
 * has no input devices at all, and Wayland lets no client send keys to
 * another, so the keys come in through the compositor as a real keyboard's
 * would.
 *
 *   weston --backend=headless-backend.so --modules=/path/velloran-keys.so
 *
 * with VELLORAN_WESTON_KEYS naming a FIFO: each line "CODE 1" presses and
 * "CODE 0" releases the key of Linux input code CODE (KEY_A, ...). Each
 * change of keyboard focus is written to VELLORAN_WESTON_FOCUS as a line
 * "focus LABEL", LABEL as the shell names the window (top-level window
 * 'caption' of app-id), or "focus none".
 */
#include <libweston/libweston.h>
#include <weston.h>

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#include <wayland-server.h>

/* libweston exports these for its back ends without installing a header. */
void weston_seat_init(struct weston_seat *seat, struct weston_compositor *ec, const char *seat_name);
int weston_seat_init_keyboard(struct weston_seat *seat, struct xkb_keymap *keymap);
void notify_key(struct weston_seat *seat, const struct timespec *time, uint32_t key,
                enum wl_keyboard_key_state state, enum weston_key_state_update update_state);

struct keys {
	struct weston_compositor *compositor;
	struct weston_seat seat;
	struct wl_listener focus;
	FILE *focus_log;
	int fd;
	char line[256];
	size_t used;
};

static void
run_line(struct keys *k, const char *line)
{
	unsigned code, down;
	struct timespec now;

	if (sscanf(line, "%u %u", &code, &down) != 2)
		return;
	weston_compositor_get_time(&now);
	notify_key(&k->seat, &now, code,
		   down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED,
		   STATE_UPDATE_AUTOMATIC);
}

static int
readable(int fd, uint32_t mask, void *data)
{
	struct keys *k = data;
	ssize_t n;
	char *end;

	(void)mask;
	while ((n = read(fd, k->line + k->used, sizeof k->line - 1 - k->used)) > 0) {
		k->used += (size_t)n;
		k->line[k->used] = '\0';
		while ((end = strchr(k->line, '\n'))) {
			*end = '\0';
			run_line(k, k->line);
			k->used -= (size_t)(end + 1 - k->line);
			memmove(k->line, end + 1, k->used + 1);
		}
		if (k->used == sizeof k->line - 1)
			k->used = 0; /* no line is that long: drop it */
	}
	return 0;
}

static void
focus_changed(struct wl_listener *listener, void *data)
{
	struct keys *k = wl_container_of(listener, k, focus);
	struct weston_keyboard *keyboard = data;
	struct weston_surface *surface = keyboard->focus;
	char label[512] = "none";

	if (surface && surface->get_label)
		surface->get_label(surface, label, sizeof label);
	else if (surface)
		snprintf(label, sizeof label, "a surface without a label");
	fprintf(k->focus_log, "focus %s\n", label);
	fflush(k->focus_log);
}

WL_EXPORT int
wet_module_init(struct weston_compositor *compositor, int *argc, char *argv[])
{
	const char *fifo = getenv("VELLORAN_WESTON_KEYS");
	const char *log = getenv("VELLORAN_WESTON_FOCUS");
	struct weston_keyboard *keyboard;
	struct keys *k;

	(void)argc;
	(void)argv;
	if (!fifo || !log) {
		weston_log("velloran-keys: VELLORAN_WESTON_KEYS and VELLORAN_WESTON_FOCUS must be set\n");
		return -1;
	}
	k = calloc(1, sizeof *k);
	if (!k)
		return -1;
	k->compositor = compositor;
	k->focus_log = fopen(log, "w");
	/* Read and write, so the FIFO never reads as closed between writers. */
	k->fd = open(fifo, O_RDWR | O_NONBLOCK | O_CLOEXEC);
	if (!k->focus_log || k->fd < 0) {
		weston_log("velloran-keys: %s: %s\n", k->fd < 0 ? fifo : log, strerror(errno));
		return -1;
	}
	weston_seat_init(&k->seat, compositor, "velloran-keys");
	if (weston_seat_init_keyboard(&k->seat, NULL) < 0)
		return -1;
	keyboard = weston_seat_get_keyboard(&k->seat);
	k->focus.notify = focus_changed;
	wl_signal_add(&keyboard->focus_signal, &k->focus);
	wl_event_loop_add_fd(wl_display_get_event_loop(compositor->wl_display), k->fd,
			     WL_EVENT_READABLE, readable, k);
	weston_log("velloran-keys: keys from %s, focus to %s\n", fifo, log);
	return 0;
}
