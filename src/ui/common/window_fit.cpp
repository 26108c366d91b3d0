#include "ui/common/window_fit.h"

namespace window_fit {

Fit fit(const QSize& available, const QSize& minimum, const QSize& preferred) {
    if (!available.isValid() || available.isEmpty() ||
        (available.width() >= preferred.width() && available.height() >= preferred.height()))
        return {minimum, preferred, false};
    const QSize room = (available - FRAME_ALLOWANCE).expandedTo(QSize(1, 1));
    return {minimum.boundedTo(room), preferred.boundedTo(room), true};
}

} // namespace window_fit
