#include "HtmlToRtf.h"

#include <QList>

#include <optional>

namespace {

// The width a table takes, in twips: the text width of a letter page with one-inch margins.
constexpr int tableWidth = 9360;
constexpr int listIndent = 360;

const QByteArray cellBorders = QByteArrayLiteral("\\clbrdrt\\brdrs\\brdrw10\\clbrdrl\\brdrs\\brdrw10"
                                                 "\\clbrdrb\\brdrs\\brdrw10\\clbrdrr\\brdrs\\brdrw10");

bool isHtmlSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Text between tags with the entities the export writes turned back into their characters; any
// other ampersand stays as it is.
QString decodeEntities(QStringView text)
{
    static const std::pair<QStringView, QChar> entities[]
        = { { u"&amp;", u'&' }, { u"&lt;", u'<' }, { u"&gt;", u'>' }, { u"&quot;", u'"' } };
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        bool matched = false;
        if (text[i] == u'&') {
            for (const auto& [entity, character] : entities) {
                if (text.mid(i).startsWith(entity)) {
                    out.append(character);
                    i += entity.size();
                    matched = true;
                    break;
                }
            }
        }
        if (!matched)
            out.append(text[i++]);
    }
    return out;
}

struct Tag {
    QString name; // lower case; empty for comments and declarations
    bool closing = false;
};

// Reads the tag that starts at `from` (at a '<'); nothing when the '<' does not open a tag, which
// HTML then shows as text. Quoted attribute values may hold '>'.
std::optional<std::pair<Tag, qsizetype>> readTag(const QString& html, qsizetype from)
{
    const qsizetype length = html.size();
    qsizetype i = from + 1;
    if (i >= length)
        return std::nullopt;
    Tag tag;
    if (html.mid(i).startsWith(u"!--")) {
        const qsizetype end = html.indexOf(u"-->", i + 3);
        if (end < 0)
            return std::nullopt;
        return std::pair { tag, end + 3 };
    }
    if (html[i] == u'!' || html[i] == u'?') {
        const qsizetype end = html.indexOf(u'>', i);
        if (end < 0)
            return std::nullopt;
        return std::pair { tag, end + 1 };
    }
    if (html[i] == u'/') {
        tag.closing = true;
        ++i;
    }
    if (i >= length || !isAsciiLetter(html[i]))
        return std::nullopt;
    const qsizetype nameStart = i;
    while (i < length && (isAsciiLetter(html[i]) || html[i].isDigit()))
        ++i;
    tag.name = html.mid(nameStart, i - nameStart).toLower();
    QChar quote;
    for (; i < length; ++i) {
        const QChar c = html[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'>') {
            return std::pair { tag, i + 1 };
        }
    }
    return std::nullopt;
}

class Converter {
public:
    QByteArray run(const QString& html)
    {
        m_out = QByteArrayLiteral("{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1"
                                  "{\\fonttbl{\\f0\\fnil\\fcharset0 Noto Sans CJK KR;}}\n"
                                  "\\f0\\fs24\n");
        const qsizetype length = html.size();
        qsizetype textStart = 0;
        qsizetype i = 0;
        while (i < length) {
            if (html[i] != u'<') {
                ++i;
                continue;
            }
            const auto tag = readTag(html, i);
            if (!tag) {
                ++i;
                continue;
            }
            text(decodeEntities(QStringView(html).mid(textStart, i - textStart)));
            element(tag->first);
            i = tag->second;
            textStart = i;
        }
        text(decodeEntities(QStringView(html).mid(textStart)));
        finishRow();
        closeGroups(m_out, m_bodyGroups);
        endBlock();
        m_out.append("}");
        return m_out;
    }

private:
    struct Cell {
        QByteArray content;
        bool header = false;
        QStringList groups;
    };

    QByteArray& sink() { return m_cell ? m_cell->content : m_out; }
    QStringList& groups() { return m_cell ? m_cell->groups : m_bodyGroups; }

    void openGroup(const QString& tagName, const QByteArray& controls)
    {
        sink().append("{" + controls + " ");
        groups().append(tagName);
    }

    // Closes the groups down to the innermost one that the tag opened; a stray end tag closes none.
    void closeGroup(const QString& tagName)
    {
        auto& open = groups();
        const qsizetype at = open.lastIndexOf(tagName);
        if (at < 0)
            return;
        while (open.size() > at) {
            sink().append("}");
            open.removeLast();
        }
    }

    static void closeGroups(QByteArray& target, QStringList& open)
    {
        for (qsizetype n = open.size(); n > 0; --n)
            target.append("}");
        open.clear();
    }

    void startLine()
    {
        m_lineStart = true;
        m_pendingSpace = false;
    }

    void startBlock(const QByteArray& controls = {})
    {
        endBlock();
        m_out.append("\\pard" + controls + " ");
        m_paragraphOpen = true;
        startLine();
    }

    void endBlock()
    {
        if (m_paragraphOpen)
            m_out.append("\\par\n");
        m_paragraphOpen = false;
        startLine();
    }

    void text(const QString& decoded)
    {
        QString visible;
        for (const QChar c : decoded) {
            if (isHtmlSpace(c)) {
                m_pendingSpace = true;
                continue;
            }
            if (!m_cell && !m_paragraphOpen)
                startBlock();
            if (m_pendingSpace && !m_lineStart)
                visible.append(u' ');
            m_pendingSpace = false;
            m_lineStart = false;
            visible.append(c);
        }
        sink().append(HtmlToRtf::escape(visible));
    }

    void element(const Tag& tag)
    {
        const QString& name = tag.name;
        if (name == u"br") {
            if (!tag.closing)
                lineBreak();
        } else if (name == u"b") {
            tag.closing ? closeGroup(name) : openGroup(name, "\\b");
        } else if (name == u"h3") {
            if (m_cell)
                return;
            if (tag.closing) {
                closeGroup(name);
                endBlock();
            } else {
                startBlock();
                openGroup(name, "\\b\\fs28");
            }
        } else if (name == u"p") {
            if (m_cell)
                return;
            tag.closing ? endBlock() : startBlock();
        } else if (name == u"ul") {
            if (m_cell)
                return;
            endBlock();
            m_listDepth = tag.closing ? std::max(0, m_listDepth - 1) : m_listDepth + 1;
        } else if (name == u"li") {
            if (m_cell)
                return;
            if (tag.closing) {
                endBlock();
            } else {
                const int indent = listIndent * (std::max(1, m_listDepth) + 1);
                startBlock("\\fi-" + QByteArray::number(listIndent) + "\\li" + QByteArray::number(indent));
                m_out.append("\\bullet\\tab ");
            }
        } else if (name == u"table") {
            finishRow();
            endBlock();
        } else if (name == u"tr") {
            finishRow();
            if (!tag.closing)
                m_row.emplace();
        } else if (name == u"td" || name == u"th") {
            finishCell();
            if (!tag.closing) {
                endBlock();
                if (!m_row)
                    m_row.emplace();
                m_cell = Cell { {}, name == u"th", {} };
                startLine();
            }
        }
    }

    void lineBreak()
    {
        if (!m_cell && !m_paragraphOpen)
            startBlock();
        sink().append("\\line ");
        startLine();
    }

    void finishCell()
    {
        if (!m_cell)
            return;
        closeGroups(m_cell->content, m_cell->groups);
        m_row->append(*m_cell);
        m_cell.reset();
        startLine();
    }

    void finishRow()
    {
        finishCell();
        if (!m_row)
            return;
        const QList<Cell> cells = *m_row;
        m_row.reset();
        if (cells.isEmpty())
            return;
        const int width = tableWidth / int(cells.size());
        m_out.append("\\trowd\\trgaph108\\trleft0");
        for (qsizetype i = 0; i < cells.size(); ++i)
            m_out.append(cellBorders + "\\cellx" + QByteArray::number(width * int(i + 1)));
        m_out.append("\n");
        for (const auto& cell : cells) {
            m_out.append("\\pard\\intbl ");
            m_out.append(cell.header ? "{\\b " + cell.content + "}" : cell.content);
            m_out.append("\\cell\n");
        }
        m_out.append("\\row\n");
        startLine();
    }

    QByteArray m_out;
    QStringList m_bodyGroups;
    std::optional<QList<Cell>> m_row;
    std::optional<Cell> m_cell;
    bool m_paragraphOpen = false;
    bool m_lineStart = true;
    bool m_pendingSpace = false;
    int m_listDepth = 0;
};

} // namespace

QByteArray HtmlToRtf::escape(const QString& text)
{
    QByteArray out;
    out.reserve(text.size());
    bool inRun = false;
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        const bool plain = unit >= 0x20 && unit < 0x7F;
        // A run of escaped characters gets a group of its own: some readers skip the whole word
        // after a \u fallback character instead of just that one character, and the closing brace
        // ends the word for them.
        if (!plain && !inRun)
            out.append('{');
        else if (plain && inRun)
            out.append('}');
        inRun = !plain;
        if (unit == u'\\' || unit == u'{' || unit == u'}') {
            out.append('\\');
            out.append(char(unit));
        } else if (plain) {
            out.append(char(unit));
        } else {
            out.append("\\u" + QByteArray::number(qint16(unit)) + "?");
        }
    }
    if (inRun)
        out.append('}');
    return out;
}

QByteArray HtmlToRtf::convert(const QString& html)
{
    return Converter().run(html);
}
