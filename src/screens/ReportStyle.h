#pragma once

#include <QPalette>
#include <QString>

class QPushButton;
class QWidget;

// Looks shared by the weekly page and the style-profile form. Style sheets pin their colours when
// they are set, so each of these is applied again whenever the page's palette changes.
namespace ReportStyle {

// The faint outline of text fields: the text colour at low opacity, as a style-sheet colour.
QString outline(const QPalette& palette);

// A rounded, outlined text field on the palette's base colour. `type` is the widget's class name
// in the style sheet; `padding` the style-sheet padding inside the outline.
void field(QWidget* widget, const char* type, const QPalette& palette, int radius, const QString& padding);

// The one prominent button of a row: the accent colour with its text colour.
void prominent(QPushButton* button, const QPalette& palette);

} // namespace ReportStyle
