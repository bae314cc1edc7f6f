/*
 * Tests the pure text rules of polishing and translation, with no model involved. It covers the
 * fixed instruction texts, how the first usable line is taken from a reply, and how a log line
 * splits into tag, core and trailing count. It also covers when a model answer is taken back into
 * the line, how a core splits into subjects and which of them count as English, and when a line
 * needs translation under the report-language setting. Each slot pairs with a _data table whose
 * columns it fetches by name.
 */
#include "TestRegistry.h"

#include "ai/AIPolish.h"
#include "ai/ReportLanguage.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

// The pure rules that decide what goes to a model and what comes back into a line.
class LineRulesTest : public QObject {
    Q_OBJECT

    using Line = std::optional<QString>;

private Q_SLOTS:
    // The instructions are sent as they stand, one sentence a line, examples last.
    void instructionsAreTheFixedTexts_data()
    {
        // Rows give the instruction text and the sentences expected on its lines, so a changed,
        // added or missing line fails with its line number.
        QTest::addColumn<QString>("instructions");
        QTest::addColumn<QStringList>("sentences");
        QTest::newRow("polish")
            << AIPolish::polishInstructions()
            << QStringList {
                   "너는 한국 IT 회사 직원의 업무일지 한 줄을 다듬는다.",
                   "짧은 한국어 개조식 한 줄로 고친다. 끝은 '~함', '~중', '~예정'처럼 끝낸다.",
                   "영어 커밋 메시지는 동사(Add, Fix, Update 등)만 한국어로 옮긴다.",
                   "고유명사, 파일 이름, 기술 용어(skeleton, spike, config, on-device 같은 말)는 번역하지 말고 영어 "
                   "그대로 둔다.",
                   "쉼표로 이어 쓴 여러 일은 쉼표로 이어진 한 줄로 둔다.",
                   "입력에 없는 업무, 숫자, 날짜, 이름을 만들지 않는다. 목록 기호나 머리말을 붙이지 않는다.",
                   "예) 입력: Add cart quantity stepper, Fix iPad layout",
                   "출력: cart quantity stepper 추가, iPad layout 수정함",
                   "예) 입력: Add menu bar app skeleton and S1 spike",
                   "출력: menu bar app skeleton과 S1 spike 추가함",
                   "예) 입력: 결제 화면 QA 버그 수정하고 있음",
                   "출력: 결제 화면 QA 버그 수정 중",
               };
        QTest::newRow("translate")
            << AIPolish::translateInstructions()
            << QStringList {
                   "너는 영어 커밋 메시지 하나를 업무일지에 쓸 짧은 한국어 개조식 구절로 옮긴다.",
                   "명령문(Add, Fix, Read, Skip, Take, Show 등)은 '~추가', '~수정', '~읽기', '~건너뛰기'처럼 "
                   "명사형으로 끝낸다.",
                   "조건문('만약 ~라면')이나 설명문으로 바꾸지 않는다.",
                   "제품·서비스 이름, 파일 이름, 코드 이름(HANDOFF, .gitignore, GitHub, Xcode, S1, iPad 같은 말)은 "
                   "그대로 둔다.",
                   "그 밖의 일반 단어(menu bar, app, skeleton, config, issues, labels, docs, spike 등)는 한국어로 "
                   "옮긴다.",
                   "입력에 없는 내용을 더하지 않는다. 목록 기호나 머리말을 붙이지 않는다.",
                   "예) 입력: Add cart quantity stepper",
                   "출력: 장바구니 수량 조절 추가",
                   "예) 입력: Add menu bar app skeleton and S1 spike",
                   "출력: 메뉴바 앱 뼈대와 S1 스파이크 추가",
                   "예) 입력: Read meetings only from the user's own calendars",
                   "출력: 사용자 본인 캘린더에서만 회의 읽기",
                   "예) 입력: Take the project name from Xcode window titles",
                   "출력: Xcode 창 제목에서 프로젝트 이름 가져오기",
                   "예) 입력: Add agent skills config (GitHub issues, triage labels, domain docs)",
                   "출력: 에이전트 스킬 설정 추가(GitHub 이슈, 분류 라벨, 도메인 문서)",
                   "예) 입력: Use the system font as the report font",
                   "출력: 시스템 글꼴을 보고서 글꼴로 사용",
               };
    }

    void instructionsAreTheFixedTexts()
    {
        QFETCH(QString, instructions);
        QFETCH(QStringList, sentences);
        const QStringList lines = instructions.split(QLatin1Char('\n'));
        for (qsizetype at = 0; at < std::max(lines.size(), sentences.size()); ++at)
            QVERIFY2(lines.value(at) == sentences.value(at),
                qPrintable(QStringLiteral("line %1: %2").arg(at + 1).arg(lines.value(at))));
    }

    // firstAnswerLine skips blank lines and lines that are only a label ending in a colon. It
    // trims whitespace and then strips one pair of quotes, treating CR LF, U+2028 and U+0085 as
    // line breaks. When no usable line is left it returns an empty optional.
    void firstAnswerLine_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<Line>("line");
        QTest::newRow("label line is skipped") << "출력:\n장바구니 수량 조절 추가" << Line("장바구니 수량 조절 추가");
        QTest::newRow("label inside the line stays")
            << "출력: 장바구니 수량 조절 추가" << Line("출력: 장바구니 수량 조절 추가");
        QTest::newRow("curly quotes") << "“장바구니 추가”" << Line("장바구니 추가");
        QTest::newRow("spaces inside straight quotes") << "\"  spaced  \"" << Line("  spaced  ");
        // Whitespace is trimmed before the quotes are removed but not after, which is why the
        // spaces inside the quotes in the row above survive.
        QTest::newRow("tabs then quotes") << "\t'quoted'\t" << Line("quoted");
        // The quote pair alone leaves an empty line, which is skipped like a blank one.
        QTest::newRow("quotes only, then text") << "'' \nnext" << Line("next");
        QTest::newRow("CR LF") << "\r\n\r\nline\r\nmore" << Line("line");
        QTest::newRow("line separator") << "first\u2028second" << Line("first");
        // "a:" is a label-only line, so the line after the U+0085 break is the answer.
        QTest::newRow("next line") << QString("a:") + QChar(0x85) + "b" << Line("b");
        QTest::newRow("blank lines only") << "\n \n\t\n" << Line();
        QTest::newRow("labels only") << "출력:\n설명:" << Line();
        QTest::newRow("empty") << "" << Line();
    }
    void firstAnswerLine()
    {
        QFETCH(QString, reply);
        QFETCH(Line, line);
        QCOMPARE(AIPolish::firstAnswerLine(reply), line);
    }

    // parts splits off a leading bracketed tag, rewritten as the tag plus exactly one space, and a
    // count at the very end of the form space, 외, space, digits, 건. Anything that does not match
    // either pattern stays in the core.
    void parts_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("core");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("tag") << "[tallyday] Add X"
                             << "[tallyday] "
                             << "Add X"
                             << "";
        QTest::newRow("tag with many spaces, count") << "[tallyday]    Add X 외 20건"
                                                     << "[tallyday] "
                                                     << "Add X"
                                                     << " 외 20건";
        QTest::newRow("no tag, count") << "Add X 외 20건"
                                       << ""
                                       << "Add X"
                                       << " 외 20건";
        QTest::newRow("count without space") << "Add X 외20건"
                                             << ""
                                             << "Add X 외20건"
                                             << "";
        QTest::newRow("count followed by text") << "Add X 외 20건 더"
                                                << ""
                                                << "Add X 외 20건 더"
                                                << "";
        // Any Unicode decimal digit counts for the count, here a full-width two.
        QTest::newRow("other decimal digits") << "Add X 외 ２건"
                                              << ""
                                              << "Add X"
                                              << " 외 ２건";
        QTest::newRow("empty tag") << "[] text"
                                   << "[] "
                                   << "text"
                                   << "";
        // The prefix gains a space even when the line had none after the tag.
        QTest::newRow("no space after tag") << "[a]b"
                                            << "[a] "
                                            << "b"
                                            << "";
        QTest::newRow("unclosed tag") << "[open text"
                                      << ""
                                      << "[open text"
                                      << "";
        QTest::newRow("bracket later") << "x [a] y"
                                       << ""
                                       << "x [a] y"
                                       << "";
        // Without a tag the core is the whole line, leading and trailing spaces included.
        QTest::newRow("core keeps inner spaces") << "  a  b "
                                                 << ""
                                                 << "  a  b "
                                                 << "";
    }
    void parts()
    {
        QFETCH(QString, line);
        QFETCH(QString, prefix);
        QFETCH(QString, core);
        QFETCH(QString, suffix);
        // Parts is compared as a whole, so all three fields must match.
        const AIPolish::Parts expected { prefix, core, suffix };
        QCOMPARE(AIPolish::parts(line), expected);
    }

    // reassemble trims the answer and drops trailing stops. It then accepts the answer only if it
    // is one non-empty line with no list separator, no leading bullet and balanced parentheses,
    // within a length limit that grows with the core. An accepted answer goes between the
    // rewritten tag and the count, and a rejected one returns the original line unchanged.
    void reassemble_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("result");
        const QString tagged = "[p]   Add cart quantity stepper";
        QTest::newRow("accepted, one space after tag") << tagged << "장바구니 수량 조절 추가함"
                                                       << "[p] 장바구니 수량 조절 추가함";
        // A rejected answer returns the line exactly as given, so the three spaces after the tag
        // are kept, unlike the accepted row where they become one.
        QTest::newRow("rejected keeps every space") << tagged << "a\nb" << tagged;
        QTest::newRow("count comes back") << "Fix layout bugs here 외 20건"
                                          << "레이아웃 버그 수정함"
                                          << "레이아웃 버그 수정함 외 20건";
        // The trailing ASCII and ideographic stops go along with the surrounding whitespace and
        // the final newline.
        QTest::newRow("trailing stops go") << "Fix layout bugs here"
                                           << " 수정함...。\n"
                                           << "수정함";
        // Dropping the stop leaves nothing, so the answer counts as empty and is rejected.
        QTest::newRow("a stop alone is empty") << "Fix layout bugs here"
                                               << "."
                                               << "Fix layout bugs here";
        QTest::newRow("empty") << "Fix layout bugs here"
                               << " \n "
                               << "Fix layout bugs here";
        // A hyphen between spaces counts as a list separator and one at the start as a bullet; a
        // hyphen joining two letters is neither.
        QTest::newRow("list separator") << "Fix layout bugs here"
                                        << "수정 - 완료"
                                        << "Fix layout bugs here";
        QTest::newRow("bullet") << "Fix layout bugs here"
                                << "-수정함"
                                << "Fix layout bugs here";
        QTest::newRow("hyphen inside is fine") << "Fix layout bugs here"
                                               << "on-device 수정함"
                                               << "on-device 수정함";
        QTest::newRow("unbalanced parenthesis") << "Fix layout bugs here"
                                                << "수정(완료"
                                                << "Fix layout bugs here";
        QTest::newRow("balanced parentheses") << "Fix layout bugs here"
                                              << "수정(완료)"
                                              << "수정(완료)";
        // A core of up to 20 characters allows 40; a core of 30 allows 60.
        QTest::newRow("40 for a short core") << "short core" << QString(40, 'x') << QString(40, 'x');
        QTest::newRow("41 for a short core") << "short core" << QString(41, 'x') << "short core";
        // A 30-character core gives a limit of 2 × 30 = 60, so 60 characters are accepted and 61
        // fall back to the original line.
        QTest::newRow("60 for 30") << QString(30, 'c') << QString(60, QChar(0xAC00)) << QString(60, QChar(0xAC00));
        QTest::newRow("61 for 30") << QString(30, 'c') << QString(61, QChar(0xAC00)) << QString(30, 'c');
        // Characters, not code units: 40 composed syllables of two code units each still fit.
        QTest::newRow("graphemes counted")
            << "short core" << QString("e\u0301").repeated(40) << QString("e\u0301").repeated(40);
    }
    void reassemble()
    {
        QFETCH(QString, line);
        QFETCH(QString, answer);
        QFETCH(QString, result);
        QCOMPARE(AIPolish::reassemble(line, answer), result);
    }

    // subjects splits a core at commas outside parentheses, tracking depth so that nested groups
    // stay whole. It trims each piece, including ideographic spaces and tabs, and drops pieces
    // that end up empty.
    void subjects_data()
    {
        QTest::addColumn<QString>("core");
        QTest::addColumn<QStringList>("subjects");
        QTest::newRow("commas in parentheses do not split")
            << "Add HANDOFF spec and .gitignore, Add agent skills config (GitHub issues, triage labels, domain docs)"
            << QStringList { "Add HANDOFF spec and .gitignore",
                   "Add agent skills config (GitHub issues, triage labels, domain docs)" };
        // A close parenthesis with no open one before it does not stop the following comma from
        // splitting.
        QTest::newRow("stray close parenthesis") << ") a, b" << QStringList { ") a", "b" };
        QTest::newRow("nested") << "x (a, (b, c)), d" << QStringList { "x (a, (b, c))", "d" };
        QTest::newRow("empty pieces dropped") << "a,,\u3000 b ,\t" << QStringList { "a", "b" };
        QTest::newRow("empty") << "" << QStringList {};
    }
    void subjects()
    {
        QFETCH(QString, core);
        QFETCH(QStringList, subjects);
        QCOMPARE(AIPolish::subjects(core), subjects);
    }

    // A subject counts as English when it has at least two words that contain a letter and no
    // Hangul syllable. Letters of other scripts count, a lone jamo is not a syllable, and a single
    // word is never enough.
    void isEnglishSubject_data()
    {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<bool>("english");
        QTest::newRow("sentence") << "Add HANDOFF spec" << true;
        QTest::newRow("one word") << "Refactor" << false;
        QTest::newRow("digits and symbols") << "123 456 !!" << false;
        QTest::newRow("one Hangul syllable") << "Add 한 thing" << false;
        QTest::newRow("jamo is no syllable") << "Fix ㄱ bug" << true;
        QTest::newRow("two lettered words among symbols") << "v2 - x" << true;
        QTest::newRow("other letters") << "Émile café" << true;
        QTest::newRow("many spaces") << "  Fix    it  " << true;
    }
    void isEnglishSubject()
    {
        QFETCH(QString, subject);
        QFETCH(bool, english);
        QCOMPARE(AIPolish::isEnglishSubject(subject), english);
    }

    // cleanTranslation trims the answer and drops trailing stops. It falls back to the English
    // subject when the result is empty, repeats the English, or reads as a full sentence, a polite
    // request or a command rather than a noun phrase.
    void cleanTranslation_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("result");
        const QString subject = "Add cart stepper";
        QTest::newRow("noun phrase with stop") << " 장바구니 수량 조절 추가.\n"
                                               << "장바구니 수량 조절 추가";
        QTest::newRow("ideographic stop") << "회의 읽기。"
                                          << "회의 읽기";
        QTest::newRow("sentence") << "장바구니를 추가했습니다." << subject;
        QTest::newRow("polite request") << "추가하세요" << subject;
        QTest::newRow("haeyo") << "추가해요" << subject;
        QTest::newRow("command") << "추가하라" << subject;
        QTest::newRow("english echo") << "Add cart stepper" << subject;
        QTest::newRow("empty") << " \n" << subject;
        QTest::newRow("stops only") << ".." << subject;
    }
    void cleanTranslation()
    {
        QFETCH(QString, answer);
        QFETCH(QString, result);
        QCOMPARE(AIPolish::cleanTranslation(answer, "Add cart stepper"), result);
    }

    // A line needs translation only when the language is korean, the line has a tag other than the
    // meeting tag, and at least one subject of its core counts as English; the count suffix is not
    // part of the core.
    void needsTranslation_data()
    {
        QTest::addColumn<ReportLanguage>("language");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("needs");
        QTest::newRow("original never") << ReportLanguage::original << "[p] Add cart stepper" << false;
        QTest::newRow("untagged") << ReportLanguage::korean << "Add cart stepper" << false;
        QTest::newRow("meeting") << ReportLanguage::korean << "[회의] Weekly sync meeting" << false;
        QTest::newRow("tagged English") << ReportLanguage::korean << "[p] Add cart stepper" << true;
        QTest::newRow("Korean and one word") << ReportLanguage::korean << "[p] 장바구니 추가, Refactor" << false;
        QTest::newRow("one English among Korean")
            << ReportLanguage::korean << "[p] 장바구니 추가, Fix the bug 외 3건" << true;
    }
    void needsTranslation()
    {
        QFETCH(ReportLanguage, language);
        QFETCH(QString, line);
        QFETCH(bool, needs);
        QCOMPARE(ReportLanguages::needsTranslation(language, line), needs);
    }

    // Only the exact text "original" selects the original language; a missing key, other
    // capitalization or any other text reads as korean, while fromRawValue returns an empty
    // optional for unknown text instead of a default.
    void reportLanguageSetting_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<ReportLanguage>("language");
        QTest::newRow("missing") << QVariant() << ReportLanguage::korean;
        QTest::newRow("original") << QVariant("original") << ReportLanguage::original;
        QTest::newRow("capitals") << QVariant("Original") << ReportLanguage::korean;
        QTest::newRow("other text") << QVariant("english") << ReportLanguage::korean;
    }
    void reportLanguageSetting()
    {
        QFETCH(QVariant, stored);
        QFETCH(ReportLanguage, language);
        // A folder local to the slot gives each row its own settings file, removed when the slot
        // returns.
        QTemporaryDir folder;
        QSettings settings(folder.filePath("settings.ini"), QSettings::IniFormat);
        if (stored.isValid())
            settings.setValue("reportLanguage", stored);
        QCOMPARE(ReportLanguages::current(settings), language);
        QCOMPARE(ReportLanguages::fromRawValue("english"), std::nullopt);
    }
};

// Registers the class with the shared runner; the moc include follows because Q_OBJECT is declared
// in this .cpp file.
TALLYDAY_TEST(LineRulesTest)
#include "LineRulesTest.moc"
