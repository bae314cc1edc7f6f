/*
 * Decodes COMPOUND_TEXT bytes into a QString in a single pass. Escape sequences switch the set of
 * the left half (bytes below 0x80) or the right half (0xa0 and above). The bytes between escapes
 * are decoded in runs of one half under that half's current set. An unknown designation, a
 * disallowed control byte or any decoding error makes the whole result empty, so no partial title
 * comes back.
 */
#include "CompoundText.h"

#include <QStringDecoder>

namespace {

constexpr char kEscape = '\x1b';

// The character set a final byte designates, as a name the string decoders know. Sets of 94 × 94
// characters are named by the EUC form in which they sit in the right half (both bytes | 0x80).
const char* singleSet96(char final)
{
    switch (final) {
    case 'A':
        return "ISO-8859-1";
    case 'B':
        return "ISO-8859-2";
    case 'C':
        return "ISO-8859-3";
    case 'D':
        return "ISO-8859-4";
    case 'F':
        return "ISO-8859-7";
    case 'G':
        return "ISO-8859-6";
    case 'H':
        return "ISO-8859-8";
    case 'L':
        return "ISO-8859-5";
    case 'M':
        return "ISO-8859-9";
    case 'V':
        return "ISO-8859-10";
    case 'Y':
        return "ISO-8859-13";
    case '_':
        return "ISO-8859-14";
    case 'b':
        return "ISO-8859-15";
    case 'f':
        return "ISO-8859-16";
    default:
        return nullptr;
    }
}

// Only the final byte selects the set; the name returned is the EUC encoding, which append reaches
// for left-half bytes by setting their high bit.
const char* doubleSet94(char final)
{
    switch (final) {
    case 'A':
        return "GB2312";
    case 'B':
        return "EUC-JP";
    case 'C':
        return "EUC-KR";
    default:
        return nullptr;
    }
}

const char* extendedSegment(const QByteArray& name)
{
    const QByteArray lower = name.toLower();
    if (lower == "big5-0")
        return "Big5";
    if (lower == "gbk-0")
        return "GBK";
    if (lower == "utf-8")
        return "UTF-8";
    return nullptr;
}

struct Set {
    QByteArray encoding; // empty: ASCII (left half) or Latin-1 (right half)
    bool doubleByte = false;
};

class Decoder {
public:
    explicit Decoder(const QByteArray& bytes)
        : m_bytes(bytes)
    { }

    std::optional<QString> run()
    {
        Set left; // ASCII
        Set right { QByteArrayLiteral("ISO-8859-1"), false };
        qsizetype i = 0;
        const qsizetype n = m_bytes.size();
        while (i < n) {
            const auto byte = uchar(m_bytes[i]);
            if (byte == uchar(kEscape)) {
                if (!escape(i, left, right))
                    return std::nullopt;
                continue;
            }
            if (byte == 0x9b) { // CSI: only the direction markers "1]", "2]" and "]" are allowed
                // The digits are skipped and the marker dropped, so the text keeps the byte order;
                // "1]" moves i past three bytes.
                qsizetype j = i + 1;
                while (j < n && (m_bytes[j] == '1' || m_bytes[j] == '2'))
                    ++j;
                if (j >= n || m_bytes[j] != ']')
                    return std::nullopt;
                i = j + 1;
                continue;
            }
            // Newline and tab are the only C0 controls kept. Every other byte below 0x20, and each
            // byte from 0x7f to 0x9f other than CSI, fails the decode just below.
            if (byte == '\n' || byte == '\t') {
                m_text += QChar(byte);
                ++i;
                continue;
            }
            if (byte < 0x20 || (byte >= 0x7f && byte < 0xa0))
                return std::nullopt;
            // A run of bytes of one half under its current set.
            const bool high = byte >= 0xa0;
            const Set& set = high ? right : left;
            // A run ends at any byte the loop above treats specially, or where the half changes,
            // since each half may be under a different set.
            qsizetype j = i;
            while (j < n) {
                const auto next = uchar(m_bytes[j]);
                if (next == uchar(kEscape) || next == 0x9b || next == '\n' || next == '\t' || next < 0x20
                    || (next >= 0x7f && next < 0xa0) || (next >= 0xa0) != high)
                    break;
                ++j;
            }
            if (!append(m_bytes.mid(i, j - i), set, high))
                return std::nullopt;
            i = j;
        }
        return m_text;
    }

private:
    // Looks at up to four bytes after ESC. A known designation updates one half's set and moves i
    // past the sequence; for "ESC ( B", take(2) moves i by three. The UTF-8 and extended-segment
    // forms instead decode their payload straight into the text. A false return ends the whole
    // decode.
    bool escape(qsizetype& i, Set& left, Set& right)
    {
        const QByteArray rest = m_bytes.mid(i + 1, 4);
        auto take = [&](qsizetype length) { i += 1 + length; };
        if (rest.startsWith("(")) { // 94 set to the left half
            if (rest.size() < 2 || (rest[1] != 'B' && rest[1] != 'J'))
                return false;
            // Both finals reset the left half to the default ASCII set.
            left = {};
            take(2);
            return true;
        }
        if (rest.startsWith("-")) { // 96 set to the right half
            const char* name = rest.size() >= 2 ? singleSet96(rest[1]) : nullptr;
            if (!name)
                return false;
            right = { name, false };
            take(2);
            return true;
        }
        if (rest.startsWith("$(") || rest.startsWith("$)")) { // 94 × 94 set to either half
            // "(" designates the left half and ")" the right; the final byte is the third after
            // ESC.
            const char* name = rest.size() >= 3 ? doubleSet94(rest[2]) : nullptr;
            if (!name)
                return false;
            (rest[1] == '(' ? left : right) = { name, true };
            take(3);
            return true;
        }
        if (rest.startsWith("%G")) { // UTF-8 up to ESC % @ (or the end)
            // The payload starts after ESC % G. Without a closing ESC % @ it runs to the end, and
            // i then stops at the end instead of skipping three terminator bytes.
            const qsizetype start = i + 3;
            qsizetype end = m_bytes.indexOf("\x1b%@", start);
            if (end < 0)
                end = m_bytes.size();
            m_text += QString::fromUtf8(m_bytes.mid(start, end - start));
            i = end < m_bytes.size() ? end + 3 : end;
            return true;
        }
        if (rest.startsWith("%/") && rest.size() >= 4) { // extended segment: ESC % / F M L name STX bytes
            // The two bytes after ESC % / F give the length, each less 128, as M × 128 + L: M 0x80
            // and L 0x8a give ten bytes from i + 6 on. A zero length, or a segment running past
            // the end of the bytes, fails.
            const qsizetype length
                = (uchar(rest[3]) - 128) * 128 + (i + 5 < m_bytes.size() ? uchar(m_bytes[i + 5]) - 128 : -1);
            const qsizetype start = i + 6;
            if (length <= 0 || start + length > m_bytes.size())
                return false;
            const QByteArray segment = m_bytes.mid(start, length);
            const qsizetype stx = segment.indexOf('\x02');
            if (stx < 0)
                return false;
            // The text before STX names the encoding, and only the names extendedSegment knows are
            // accepted; the bytes after STX, up to the length, are decoded under it.
            const char* name = extendedSegment(segment.left(stx));
            if (!name)
                return false;
            QStringDecoder decoder(name);
            if (!decoder.isValid())
                return false;
            m_text += decoder.decode(segment.mid(stx + 1));
            if (decoder.hasError())
                return false;
            i = start + length;
            return true;
        }
        return false;
    }

    bool append(QByteArray run, const Set& set, bool high)
    {
        if (set.encoding.isEmpty()) {
            m_text += QString::fromLatin1(run); // ASCII on the left
            return true;
        }
        if (set.doubleByte) {
            // Each character of a double-byte set takes two bytes, so an odd-length run cannot be
            // decoded.
            if (run.size() % 2 != 0)
                return false;
            if (!high) {
                for (char& c : run)
                    c = char(uchar(c) | 0x80);
            }
        }
        QStringDecoder decoder(set.encoding.constData());
        if (!decoder.isValid())
            return false;
        m_text += decoder.decode(run);
        return !decoder.hasError();
    }

    // A reference to the caller's bytes, so a Decoder must not outlive them; decode keeps this by
    // running it within one expression.
    const QByteArray& m_bytes;
    QString m_text;
};

} // namespace

namespace CompoundText {

std::optional<QString> decode(const QByteArray& bytes)
{
    return Decoder(bytes).run();
}

} // namespace CompoundText
