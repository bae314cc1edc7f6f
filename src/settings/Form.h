#pragma once

#include "ui/Color.h"

#include <QFrame>
#include <QString>
#include <QWidget>

#include <optional>

#include <QHBoxLayout>
class QLabel;
#include <QVBoxLayout>

// The grouped form the settings page and the first-run window are made of: sections with an
// optional header above a rounded box of rows and an optional footer below it.
class QVBoxLayout;

namespace Form {

// A caption-sized line in the secondary colour (footers, notes).
QLabel* note(const QString& text, QWidget* parent = nullptr);
// A caption-sized line in red (failures).
QLabel* errorLine(const QString& text, QWidget* parent = nullptr);
// The green "checkmark.circle.fill" label of a connected or granted thing.
QWidget* greenCheck(const QString& text, QWidget* parent = nullptr);
QColor green(const QPalette& palette);
// A list's column: first the rows that a rebuild lays anew (`rows` is their layout), then whatever
// the list adds below them once.
QVBoxLayout* listColumn(QWidget* list, QVBoxLayout*& rows);

// A labelled row: the title (and any second lines) on the left, the value on the right.
class Row : public QWidget {
    Q_OBJECT
public:
    explicit Row(const QString& title, QWidget* value = nullptr, QWidget* parent = nullptr);
    QLabel* title() const { return m_title; }
    // Adds a second line under the title in the secondary style; returns it.
    QLabel* addSubtitle(const QString& text);
    QVBoxLayout* labels() const { return m_labels; }
    // Gives the room to the value (a text field) instead of the title.
    void expandValue();
    QHBoxLayout* values() const { return m_values; }

private:
    QLabel* m_title;
    QVBoxLayout* m_labels;
    QHBoxLayout* m_values;
};

// One section of a grouped form.
class Section : public QWidget {
    Q_OBJECT
public:
    explicit Section(const std::optional<QString>& header = std::nullopt,
        const std::optional<QString>& footer = std::nullopt, QWidget* parent = nullptr);
    // Adds a row (or any widget) to the box, with a thin line between rows.
    void add(QWidget* row);
    QLabel* header() const { return m_header; }
    QLabel* footer() const { return m_footer; }
    QFrame* box() const { return m_box; }

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyLook();
    // A line stands between two shown rows only.
    void placeLines();
    QList<QPair<QWidget*, QWidget*>> m_entries; // line before the row (none for the first), row
    QLabel* m_header = nullptr;
    QLabel* m_footer = nullptr;
    QFrame* m_box;
    QVBoxLayout* m_rows;
};

// A scrolling column of sections; `column()` takes them.
class Page : public QWidget {
    Q_OBJECT
public:
    explicit Page(QWidget* parent = nullptr);
    QVBoxLayout* column() const { return m_column; }
    void addSection(Section* section);

private:
    QVBoxLayout* m_column;
};

} // namespace Form
