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
    QFont font = TextStyle::body();
    font.setPixelSize(11);
    return font;
}

QLabel* plainLabel(const QString& text, const QFont& font)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    return label;
}

} // namespace

StyleProfileForm::StyleProfileForm(std::optional<StyleProfile> current, std::function<void(const StyleProfile&)> onSave,
    std::function<void()> onCancel, QWidget* parent)
    : QWidget(parent)
    , current_(std::move(current))
    , onSave_(std::move(onSave))
    , onCancel_(std::move(onCancel))
    , example_(new QPlainTextEdit)
    , preview_(new QWidget)
    , previewColumn_(new QVBoxLayout(preview_))
    , hint_(nullptr)
    , register_(new QPushButton(QStringLiteral("양식 등록")))
{
    setMinimumWidth(520);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(10);

    QFont headline = TextStyle::body();
    headline.setWeight(QFont::DemiBold);
    column->addWidget(plainLabel(QStringLiteral("지난 주간보고 하나를 붙여넣으세요"), headline));
    hint_ = plainLabel(
        QStringLiteral("섹션 이름과 순서, 글머리표, 제목 형식만 뽑아 저장하고 원문은 저장하지 않습니다."), caption());
    hint_->setWordWrap(true);
    column->addWidget(hint_);

    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(TextStyle::body().pixelSize());
    example_->setFont(mono);
    example_->setMinimumHeight(160);
    example_->setTabChangesFocus(true);
    column->addWidget(example_, 1);
    connect(example_, &QPlainTextEdit::textChanged, this, &StyleProfileForm::refresh);

    previewColumn_->setContentsMargins(0, 0, 0, 0);
    previewColumn_->setSpacing(2);
    column->addWidget(preview_);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch(1);
    if (onCancel_) {
        cancel_ = new QPushButton(QStringLiteral("취소"));
        connect(cancel_, &QPushButton::clicked, this, [this] { onCancel_(); });
        row->addWidget(cancel_);
    }
    register_->setDefault(true);
    register_->setAutoDefault(true);
    uiTestTag(register_, QStringLiteral("양식 등록"));
    connect(register_, &QPushButton::clicked, this, [this] {
        if (auto profile = parsed(); profile && onSave_)
            onSave_(*profile);
    });
    row->addWidget(register_);
    column->addLayout(row);

    applyColours();
    refresh();
}

std::optional<StyleProfile> StyleProfileForm::parsed() const
{
    const QString text = example_->toPlainText();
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
    if (preview_->isHidden())
        return lines;
    for (int i = 0; i < previewColumn_->count(); ++i)
        if (auto* label = qobject_cast<QLabel*>(previewColumn_->itemAt(i)->widget()))
            lines.append(label->text());
    return lines;
}

void StyleProfileForm::refresh()
{
    const auto found = parsed();
    register_->setEnabled(found.has_value());

    while (auto* item = previewColumn_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const std::optional<StyleProfile>& shown = found ? found : current_;
    preview_->setVisible(shown.has_value());
    if (!shown)
        return;
    QFont heading = TextStyle::subheadline();
    heading.setBold(true);
    previewColumn_->addWidget(plainLabel(found ? QStringLiteral("알아낸 양식") : QStringLiteral("지금 양식"), heading));
    previewColumn_->addWidget(plainLabel(QStringLiteral("제목: ") + shown->titleTemplate, caption()));
    for (const auto& section : shown->sections)
        previewColumn_->addWidget(plainLabel(sectionLine(section), caption()));
    previewColumn_->addWidget(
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
    QPalette hintPalette = hint_->palette();
    hintPalette.setColor(QPalette::WindowText, Color::secondaryText(palette()));
    hint_->setPalette(hintPalette);

    ReportStyle::field(example_, "QPlainTextEdit", palette(), 4, QStringLiteral("2px"));
    ReportStyle::prominent(register_, palette());
}
