#pragma once
// The colours every tool window shares. Stage and card follow the colour
// scheme; panel and hairline are the widget's own palette, so a window that
// is given a dark palette gets dark bars with it.
#include "Kestrand/ViewKit/ColorScheme.hpp"

#include <QColor>

class QWidget;

namespace Kestrand {

// Stage, card and tool windows follow the application's scheme (ColorScheme::app()).

// Selected buttons and chips; the same in both schemes.
QColor toolAccent();
// The working area behind images and pages.
QColor toolStage(ColorScheme::Scheme scheme);
QColor toolStage();
// Cards and floating boxes drawn on the stage.
QColor toolCard(ColorScheme::Scheme scheme);
QColor toolCard();
// Header, inspector and footer backgrounds.
QColor toolPanel(const QWidget& widget);
// Toolbar separators and the frame's dividers.
QColor toolHairline(const QWidget& widget);

// Repaints `widget` and everything in it each time the scheme changes, for as
// long as the widget lives: whatever paints toolStage() or toolCard() inside
// it picks the new colours up without being rebuilt.
void repaintOnSchemeChange(QWidget& widget);

// A tool window's view: the palette of the application's scheme with the tools' accent,
// given again each time that scheme changes, for as long as the view lives.
void followToolScheme(QWidget& view);

} // namespace Kestrand
