#include "platform/text/ShownLayouts.h"

#include <QTextBlock>
#include <QTextBlockUserData>
#include <QTextLayout>

// The paragraphs keeping their glyphs, most recently painted first. Each
// entry lives in its paragraph's user data, so it goes when the paragraph
// goes; the list outlives whichever of the two is destroyed last.
struct ShownLayouts::List {
    struct Entry : QTextBlockUserData {
        Entry(std::shared_ptr<List> owner, QTextLayout *l) : list(std::move(owner)), layout(l) {}
        ~Entry() override { list->unlink(this); }

        std::shared_ptr<List> list;
        QTextLayout *layout;   // the paragraph's own, which lives as long as it does
        Entry *newer = nullptr;
        Entry *older = nullptr;
        bool linked = false;
        qsizetype chars = 0;
        quint64 paint = 0;
    };

    Entry *newest = nullptr;
    Entry *oldest = nullptr;
    qsizetype chars = 0;
    int count = 0;
    quint64 paint = 0;

    void unlink(Entry *e)
    {
        if (!e->linked)
            return;
        (e->newer ? e->newer->older : newest) = e->older;
        (e->older ? e->older->newer : oldest) = e->newer;
        e->newer = e->older = nullptr;
        e->linked = false;
        chars -= e->chars;
        --count;
    }
    void pushNewest(Entry *e)
    {
        e->older = newest;
        (newest ? newest->newer : oldest) = e;
        newest = e;
        e->linked = true;
        chars += e->chars;
        ++count;
    }
};

ShownLayouts::ShownLayouts(qsizetype boundChars)
    : m_list(std::make_shared<List>()), m_bound(boundChars)
{
}

ShownLayouts::~ShownLayouts() = default;

void ShownLayouts::beginPaint()
{
    ++m_list->paint;
}

void ShownLayouts::painted(const QTextBlock &block)
{
    if (!block.isValid())
        return;
    QTextBlockUserData *data = block.userData();
    auto *entry = dynamic_cast<List::Entry *>(data);
    if (data && (!entry || entry->list != m_list))
        return;
    if (!entry) {
        entry = new List::Entry(m_list, block.layout());
        QTextBlock(block).setUserData(entry);
    }
    m_list->unlink(entry);
    entry->layout->setCacheEnabled(true);
    entry->chars = block.length();
    entry->paint = m_list->paint;
    m_list->pushNewest(entry);
}

void ShownLayouts::trim()
{
    List &list = *m_list;
    while (list.chars > m_bound && list.oldest && list.oldest->paint != list.paint) {
        List::Entry *e = list.oldest;
        list.unlink(e);
        e->layout->setCacheEnabled(false);
        // Drops the glyphs and the lines (the only public way to free the
        // glyphs without laying the paragraph out again); the paragraph is
        // laid out again when it is next shown, as one never shown is.
        e->layout->setText(QString());
    }
}

void ShownLayouts::forget()
{
    while (m_list->newest)
        m_list->unlink(m_list->newest);
}

qsizetype ShownLayouts::keptChars() const
{
    return m_list->chars;
}

int ShownLayouts::keptCount() const
{
    return m_list->count;
}
