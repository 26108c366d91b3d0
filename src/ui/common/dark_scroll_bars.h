#pragma once

class QScrollBar;

namespace styles {

// Gives `bar` the dark scroll bar look of `dark_scroll_bars()` without a
// style sheet of its own. A sheet on a widget makes Qt parse it and keep its
// rules for that widget alone, and every column has two bars; here one shared
// style draws, measures and hit-tests each bar through a hidden model bar of
// its orientation that carries the sheet, once for the whole program. Under a
// widget that has a style sheet, that sheet's style draws the bar instead:
// keep such bars off sheets, as the board does.
void use_dark_scroll_bar_style(QScrollBar* bar);

} // namespace styles
