/*
 * Builds a sheet with a monospaced paste box, a live preview and a register button. Each text
 * change runs refresh(), which parses the text, enables the button only when a profile is found,
 * and rebuilds the preview labels. The preview shows the parsed profile, or else the current one,
 * or nothing at all. Clicking the button parses again and hands the result to the save callback.
 * Palette changes re-run applyColours(), and the constructor calls applyColours() before refresh()
 * once every widget exists.
 */
#include "StyleProfileForm.h"

#include "core/StyleProfileParser.h"
#include "screens/ReportStyle.h"
#include "ui/Color.h"
#include "ui/TextStyle.h"
#include "ui/Windows.h"

#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QFont caption()
{
    return TextStyle::sized(11);
}

// Plain-text format shows pasted headers literally, so markup-like text in them is never rendered.
QLabel* plainLabel(const QString& text, const QFont& font)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    return label;
}

} // namespace

// m_preview is declared before m_previewColumn, so the preview widget exists when the layout is
// built on it.
StyleProfileForm::StyleProfileForm(std::optional<StyleProfile> current, std::function<void(const StyleProfile&)> onSave,
    std::function<void()> onCancel, QWidget* parent)
    : QWidget(parent)
    , m_current(std::move(current))
    , m_onSave(std::move(onSave))
    , m_onCancel(std::move(onCancel))
    , m_example(new QPlainTextEdit)
    , m_preview(new QWidget)
    , m_previewColumn(new QVBoxLayout(m_preview))
    , m_hint(nullptr)
    , m_register(new QPushButton(QStringLiteral("양식 등록")))
{
    setMinimumWidth(520);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(10);

    QFont headline = TextStyle::body();
    headline.setWeight(QFont::DemiBold);
    column->addWidget(plainLabel(QStringLiteral("지난 주간보고 하나를 붙여넣으세요"), headline));
    m_hint = plainLabel(
        QStringLiteral("섹션 이름과 순서, 글머리표, 제목 형식만 뽑아 저장하고 원문은 저장하지 않습니다."), caption());
    m_hint->setWordWrap(true);
    column->addWidget(m_hint);

    // Uses the system fixed-width font at the body text's pixel size, so it matches the height of
    // the surrounding text.
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(TextStyle::body().pixelSize());
    m_example->setFont(mono);
    m_example->setMinimumHeight(160);
    // Tab moves focus to the next widget instead of inserting a tab character.
    m_example->setTabChangesFocus(true);
    // Stretch factor 1 gives the paste box all the extra height of the sheet.
    column->addWidget(m_example, 1);
    connect(m_example, &QPlainTextEdit::textChanged, this, &StyleProfileForm::refresh);

    m_previewColumn->setContentsMargins(0, 0, 0, 0);
    m_previewColumn->setSpacing(2);
    column->addWidget(m_preview);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch(1);
    // Without a cancel callback no button is made, and m_cancel stays null, so cancelButton()
    // returns null.
    if (m_onCancel) {
        m_cancel = new QPushButton(QStringLiteral("취소"));
        connect(m_cancel, &QPushButton::clicked, this, [this] { m_onCancel(); });
        row->addWidget(m_cancel);
    }
    m_register->setDefault(true);
    m_register->setAutoDefault(true);
    uiTestTag(m_register, QStringLiteral("양식 등록"));
    // The text is parsed again at click time; blank or unparsable text calls nothing.
    connect(m_register, &QPushButton::clicked, this, [this] {
        if (auto profile = parsed(); profile && m_onSave)
            m_onSave(*profile);
    });
    row->addWidget(m_register);
    column->addLayout(row);

    // applyColours() needs m_hint, which is created above, and refresh() needs the register
    // button.
    applyColours();
    refresh();
}

std::optional<StyleProfile> StyleProfileForm::parsed() const
{
    const QString text = m_example->toPlainText();
    // Text that is only whitespace counts as blank and never reaches the parser.
    if (text.trimmed().isEmpty())
        return std::nullopt;
    return StyleProfileParser::parse(text);
}

QString StyleProfileForm::sectionLine(const StyleProfile::Section& section)
{
    return section.header + QStringLiteral("  →  ") + ItemStatuses::label(section.status);
}

QStringList StyleProfileForm::previewLines() const
{
    QStringList lines;
    // A hidden preview yields no lines, even if labels from an earlier profile were still in the
    // layout.
    if (m_preview->isHidden())
        return lines;
    // Only label widgets are read; any other layout item is skipped.
    for (int i = 0; i < m_previewColumn->count(); ++i)
        if (auto* label = qobject_cast<QLabel*>(m_previewColumn->itemAt(i)->widget()))
            lines.append(label->text());
    return lines;
}

void StyleProfileForm::refresh()
{
    const auto found = parsed();
    m_register->setEnabled(found.has_value());

    // takeAt(0) returns null once the layout is empty; each label is deleted with its item, so the
    // preview is rebuilt from scratch on every keystroke.
    while (auto* item = m_previewColumn->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // A parsed profile wins over the current one. For example, blank text with a current profile
    // shows "지금 양식", and with neither profile the preview is hidden.
    const std::optional<StyleProfile>& shown = found ? found : m_current;
    m_preview->setVisible(shown.has_value());
    if (!shown)
        return;
    QFont heading = TextStyle::subheadline();
    heading.setBold(true);
    m_previewColumn->addWidget(
        plainLabel(found ? QStringLiteral("알아낸 양식") : QStringLiteral("지금 양식"), heading));
    m_previewColumn->addWidget(plainLabel(QStringLiteral("제목: ") + shown->titleTemplate, caption()));
    for (const auto& section : shown->sections)
        m_previewColumn->addWidget(plainLabel(sectionLine(section), caption()));
    m_previewColumn->addWidget(
        plainLabel(QStringLiteral("글머리표: \"") + shown->bullet + QStringLiteral("\""), caption()));
}

void StyleProfileForm::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        applyColours();
    QWidget::changeEvent(event);
}

void StyleProfileForm::applyColours()
{
    // The hint's own palette gets a secondary text colour derived from the form's palette, so it
    // follows palette changes too.
    QPalette hintPalette = m_hint->palette();
    hintPalette.setColor(QPalette::WindowText, Color::secondaryText(palette()));
    m_hint->setPalette(hintPalette);

    ReportStyle::field(m_example, "QPlainTextEdit", palette(), 4, QStringLiteral("2px"));
    ReportStyle::prominent(m_register, palette());
}
