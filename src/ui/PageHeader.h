#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class QHBoxLayout;
class QLabel;

// The title block at the top of a main-window page: the title (a text, or an editable field on the
// weekly page) over a meta line with an optional green symbol.
class PageHeader : public QWidget {
    Q_OBJECT
public:
    // Takes ownership of `title`.
    PageHeader(const QString& meta, const std::optional<QString>& metaIcon, QWidget* title, QWidget* parent = nullptr);

    QWidget* title() const { return m_title; }
    QLabel* metaLabel() const { return m_metaLabel; }
    // The symbol before the meta line; nullptr without `metaIcon`.
    QLabel* metaIconLabel() const { return m_metaIconLabel; }
    // Lets a long meta line wrap within the header's width, taking the row's free width, instead
    // of being cut.
    void wrapMetaLine();

    // The green of the meta symbol for a palette.
    static QColor symbolGreen(const QPalette& palette);

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyColours();

    std::optional<QString> m_metaIcon;
    QWidget* m_title;
    QLabel* m_metaIconLabel = nullptr;
    QLabel* m_metaLabel;
    QHBoxLayout* m_metaRow;
};
