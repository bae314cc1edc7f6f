#include "HtmlToRtf.h"

#include <QList>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace {

// The widest a table gets, in twips: the text width of a letter page with one-inch margins.
constexpr int tableWidth = 9360;
constexpr int listIndent = 360;
// The space between a cell's border and its text, on each side (\trgaph).
constexpr int cellGap = 108;
// What a cell takes beyond its text: the gaps on both sides, the borders and a little air, so a
// line measured to fit does not wrap on a reader whose font draws a hair wider.
constexpr int cellMargin = 2 * cellGap + 60;
// RTF lists have nine levels; deeper HTML lists stay on the last one.
constexpr int listLevels = 9;
// Twips per em at the body size, 12 pt (\fs24).
constexpr int bodyEm = 240;

// The whole document is set in one font, named for Latin (\f) and for East Asian text (\dbch\af)
// alike, and marked as Korean; otherwise word processors draw the Hangul in their own default East
// Asian face, often a serif one, beside the Latin words in this one.
const QByteArray characterDefaults = QByteArrayLiteral("\\f0\\dbch\\af0\\langfe1042\\loch\\f0\\fs24");

const QByteArray cellBorders = QByteArrayLiteral("\\clbrdrt\\brdrs\\brdrw10\\clbrdrl\\brdrs\\brdrw10"
                                                 "\\clbrdrb\\brdrs\\brdrw10\\clbrdrr\\brdrs\\brdrw10");

// The issues are a real bulleted list, so the word processor continues it when the user adds an
// item. Each level's bullet is drawn in the document's font, and each level is indented one step
// further; items repeat the indent so that readers without lists still show it.
int listItemIndent(int level)
{
    return listIndent * (level + 2);
}

QByteArray listTable()
{
    QByteArray levels;
    for (int level = 0; level < listLevels; ++level) {
        const QByteArray indent = QByteArray::number(listItemIndent(level));
        levels += "{\\listlevel\\levelnfc23\\levelnfcn23\\leveljc0\\leveljcn0\\levelfollow0\\levelstartat1"
                  "{\\leveltext\\'01\\u8226?;}{\\levelnumbers;}\\f0\\fi-"
            + QByteArray::number(listIndent) + "\\li" + indent + "\\lin" + indent + "}";
    }
    return "{\\*\\listtable{\\list\\listtemplateid1" + levels
        + "{\\listname ;}\\listid1}}\n"
          "{\\*\\listoverridetable{\\listoverride\\listid1\\listoverridecount0\\ls1}}\n";
}

// How far a character advances in the report's font at the body size, in thousandths of an em:
// Noto Sans CJK KR's advances for printable ASCII, its Hangul width for Hangul, a full em for the
// other wide scripts, nothing for marks and for the jamo that join a syllable drawn before them;
// other letters are taken as an average Latin letter.
int advance(char16_t unit)
{
    static constexpr short ascii[] = { 224, 323, 474, 555, 555, 921, 680, 278, 338, 338, 467, 555, 278, 347, 278, 392,
        555, 555, 555, 555, 555, 555, 555, 555, 555, 555, 278, 278, 555, 555, 555, 474, 946, 608, 657, 638, 688, 589,
        552, 689, 728, 293, 535, 646, 543, 812, 723, 742, 633, 742, 635, 596, 599, 721, 575, 878, 573, 531, 603, 338,
        392, 338, 555, 559, 606, 563, 618, 510, 620, 554, 325, 564, 607, 275, 275, 552, 284, 926, 610, 606, 620, 620,
        388, 468, 377, 607, 521, 802, 498, 521, 475, 338, 270, 338, 555 };
    if (unit >= 0x20 && unit < 0x7F)
        return ascii[unit - 0x20];
    const QChar c(unit);
    if (c.isLowSurrogate() || c.isMark() || (unit >= 0x1160 && unit <= 0x11FF) || (unit >= 0xD7B0 && unit <= 0xD7FF)
        || (unit >= 0x200B && unit <= 0x200F) || (unit >= 0xFE00 && unit <= 0xFE0F))
        return 0;
    if ((unit >= 0xAC00 && unit <= 0xD7A3) || (unit >= 0x1100 && unit <= 0x115F) || (unit >= 0x3130 && unit <= 0x318F))
        return 920;
    if (c.isHighSurrogate()) // mostly emoji, drawn a little wider than an em
        return 1050;
    if (unit >= 0xFF61 && unit <= 0xFFDC) // half-width kana and jamo
        return 500;
    if ((unit >= 0x2E80 && unit <= 0xA4CF) || (unit >= 0xF900 && unit <= 0xFAFF) || (unit >= 0xFE30 && unit <= 0xFE4F)
        || (unit >= 0xFF00 && unit <= 0xFF60) || (unit >= 0xFFE0 && unit <= 0xFFE6))
        return 1000;
    return 600;
}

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
        m_out = QByteArrayLiteral("{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl{\\f0\\fnil\\fcharset0 ")
            + HtmlToRtf::fontName + ";}}\n" + listTable() + characterDefaults + "\n";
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
        finishTable();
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
        // Widths of the text in thousandths of an em: the line and the word being written, and
        // the longest of each so far.
        qint64 line = 0;
        qint64 word = 0;
        qint64 longestLine = 0;
        qint64 longestWord = 0;
    };
    using Row = QList<Cell>;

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
        finishTable();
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
        if (m_cell)
            measure(visible);
        sink().append(HtmlToRtf::escape(visible));
    }

    // Headings are bold, which draws Latin letters up to a tenth wider (the wide scripts keep
    // their width).
    void measure(const QString& visible)
    {
        Cell& cell = *m_cell;
        for (const QChar c : visible) {
            if (c == u' ') {
                cell.word = 0;
                cell.line += advance(c.unicode());
                continue;
            }
            const bool wider = cell.header && c.unicode() < 0x7F;
            const qint64 width = wider ? advance(c.unicode()) * 110 / 100 : advance(c.unicode());
            cell.word += width;
            cell.line += width;
            cell.longestWord = std::max(cell.longestWord, cell.word);
            cell.longestLine = std::max(cell.longestLine, cell.line);
        }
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
                const int level = std::clamp(m_listDepth - 1, 0, listLevels - 1);
                const QByteArray number = QByteArray::number(level);
                startBlock("\\ls1\\ilvl" + number + "\\fi-" + QByteArray::number(listIndent) + "\\li"
                    + QByteArray::number(listItemIndent(level)));
                // The bullet as text, for readers that know no lists; the others skip it.
                m_out.append("{\\listtext\\u8226?\\tab}");
            }
        } else if (name == u"table") {
            finishRow();
            finishTable();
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
        if (m_cell)
            m_cell->line = m_cell->word = 0;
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

    // A row is written with the rest of its table, once the widths of its columns are known.
    void finishRow()
    {
        finishCell();
        if (m_row && !m_row->isEmpty())
            m_table.append(*m_row);
        m_row.reset();
    }

    void finishTable()
    {
        const QList<Row> rows = std::exchange(m_table, {});
        if (rows.isEmpty())
            return;
        const QList<int> edges = columnEdges(rows);
        for (const auto& cells : rows) {
            m_out.append("\\trowd\\trgaph" + QByteArray::number(cellGap) + "\\trleft0");
            for (qsizetype i = 0; i < cells.size(); ++i)
                m_out.append(cellBorders + "\\cellx" + QByteArray::number(edges[i]));
            m_out.append("\n");
            for (const auto& cell : cells) {
                m_out.append("\\pard\\intbl ");
                m_out.append(cell.header ? "{\\b " + cell.content + "}" : cell.content);
                m_out.append("\\cell\n");
            }
            m_out.append("\\row\n");
        }
        startLine();
    }

    // The right edge of each column, in twips, sized from the text as a browser lays out the
    // HTML table: each column at least as wide as its longest word (a heading as its whole line),
    // at most as wide as its longest line. When every column's longest line fits, the table is as
    // wide as they are; otherwise the space left after the least widths goes to the columns in
    // proportion to what they still lack, so a column of short names stays narrow and the long
    // texts get the room. No column's least width is more than an even share of the page: one
    // long word or link (a pasted URL) wraps within its column rather than squeezing the others
    // until their words break and their headings wrap.
    static QList<int> columnEdges(const QList<Row>& rows)
    {
        qsizetype columns = 0;
        for (const auto& cells : rows)
            columns = std::max(columns, cells.size());
        QList<double> least(columns, 0);
        QList<double> most(columns, 0);
        for (const auto& cells : rows) {
            for (qsizetype i = 0; i < cells.size(); ++i) {
                const Cell& cell = cells[i];
                const qint64 word = cell.header ? cell.longestLine : cell.longestWord;
                least[i] = std::max(least[i], double(word * bodyEm) / 1000 + cellMargin);
                most[i] = std::max(most[i], double(cell.longestLine * bodyEm) / 1000 + cellMargin);
            }
        }
        const double share = double(tableWidth) / double(std::max<qsizetype>(columns, 1));
        double leastSum = 0;
        double mostSum = 0;
        for (qsizetype i = 0; i < columns; ++i) {
            least[i] = std::min(least[i], share);
            most[i] = std::max(most[i], least[i]);
            leastSum += least[i];
            mostSum += most[i];
        }
        QList<double> widths = most;
        if (mostSum > tableWidth) {
            for (qsizetype i = 0; i < columns; ++i)
                widths[i] = least[i] + (most[i] - least[i]) * (tableWidth - leastSum) / (mostSum - leastSum);
        }
        QList<int> edges;
        double edge = 0;
        for (const double width : widths) {
            edge += width;
            edges.append(int(std::lround(std::min(edge, double(tableWidth)))));
        }
        return edges;
    }

    QByteArray m_out;
    QStringList m_bodyGroups;
    QList<Row> m_table;
    std::optional<Row> m_row;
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
