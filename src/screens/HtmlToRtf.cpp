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
        out_ = QByteArrayLiteral("{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1"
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
        closeGroups(out_, bodyGroups_);
        endBlock();
        out_.append("}");
        return out_;
    }

private:
    struct Cell {
        QByteArray content;
        bool header = false;
        QStringList groups;
    };

    QByteArray& sink() { return cell_ ? cell_->content : out_; }
    QStringList& groups() { return cell_ ? cell_->groups : bodyGroups_; }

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
        lineStart_ = true;
        pendingSpace_ = false;
    }

    void startBlock(const QByteArray& controls = {})
    {
        endBlock();
        out_.append("\\pard" + controls + " ");
        paragraphOpen_ = true;
        startLine();
    }

    void endBlock()
    {
        if (paragraphOpen_)
            out_.append("\\par\n");
        paragraphOpen_ = false;
        startLine();
    }

    void text(const QString& decoded)
    {
        QString visible;
        for (const QChar c : decoded) {
            if (isHtmlSpace(c)) {
                pendingSpace_ = true;
                continue;
            }
            if (!cell_ && !paragraphOpen_)
                startBlock();
            if (pendingSpace_ && !lineStart_)
                visible.append(u' ');
            pendingSpace_ = false;
            lineStart_ = false;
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
            if (cell_)
                return;
            if (tag.closing) {
                closeGroup(name);
                endBlock();
            } else {
                startBlock();
                openGroup(name, "\\b\\fs28");
            }
        } else if (name == u"p") {
            if (cell_)
                return;
            tag.closing ? endBlock() : startBlock();
        } else if (name == u"ul") {
            if (cell_)
                return;
            endBlock();
            listDepth_ = tag.closing ? std::max(0, listDepth_ - 1) : listDepth_ + 1;
        } else if (name == u"li") {
            if (cell_)
                return;
            if (tag.closing) {
                endBlock();
            } else {
                const int indent = listIndent * (std::max(1, listDepth_) + 1);
                startBlock("\\fi-" + QByteArray::number(listIndent) + "\\li" + QByteArray::number(indent));
                out_.append("\\bullet\\tab ");
            }
        } else if (name == u"table") {
            finishRow();
            endBlock();
        } else if (name == u"tr") {
            finishRow();
            if (!tag.closing)
                row_.emplace();
        } else if (name == u"td" || name == u"th") {
            finishCell();
            if (!tag.closing) {
                endBlock();
                if (!row_)
                    row_.emplace();
                cell_ = Cell { {}, name == u"th", {} };
                startLine();
            }
        }
    }

    void lineBreak()
    {
        if (!cell_ && !paragraphOpen_)
            startBlock();
        sink().append("\\line ");
        startLine();
    }

    void finishCell()
    {
        if (!cell_)
            return;
        closeGroups(cell_->content, cell_->groups);
        row_->append(*cell_);
        cell_.reset();
        startLine();
    }

    void finishRow()
    {
        finishCell();
        if (!row_)
            return;
        const QList<Cell> cells = *row_;
        row_.reset();
        if (cells.isEmpty())
            return;
        const int width = tableWidth / int(cells.size());
        out_.append("\\trowd\\trgaph108\\trleft0");
        for (qsizetype i = 0; i < cells.size(); ++i)
            out_.append(cellBorders + "\\cellx" + QByteArray::number(width * int(i + 1)));
        out_.append("\n");
        for (const auto& cell : cells) {
            out_.append("\\pard\\intbl ");
            out_.append(cell.header ? "{\\b " + cell.content + "}" : cell.content);
            out_.append("\\cell\n");
        }
        out_.append("\\row\n");
        startLine();
    }

    QByteArray out_;
    QStringList bodyGroups_;
    std::optional<QList<Cell>> row_;
    std::optional<Cell> cell_;
    bool paragraphOpen_ = false;
    bool lineStart_ = true;
    bool pendingSpace_ = false;
    int listDepth_ = 0;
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
