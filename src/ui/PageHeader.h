#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;

// The title block at the top of a main-window page: the title (a text, or an editable field on the
// weekly page) over a meta line with an optional green symbol.
class PageHeader : public QWidget {
    Q_OBJECT
public:
    // Takes ownership of `title`.
    PageHeader(const QString& meta, const std::optional<QString>& metaIcon, QWidget* title, QWidget* parent = nullptr);

    QWidget* title() const { return title_; }
    QLabel* metaLabel() const { return metaLabel_; }
    // The symbol before the meta line; nullptr without `metaIcon`.
    QLabel* metaIconLabel() const { return metaIconLabel_; }

    // The green of the meta symbol for a palette.
    static QColor symbolGreen(const QPalette& palette);

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyColours();

    std::optional<QString> metaIcon_;
    QWidget* title_;
    QLabel* metaIconLabel_ = nullptr;
    QLabel* metaLabel_;
};
