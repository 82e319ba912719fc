// What screen readers see of the event log's view: a read-only, multi-line, selectable
// text, read range by range through Qt's text interface.
#pragma once

#include <QtGlobal>
#include <algorithm>
#include <climits>

namespace logview {

// Makes Qt's accessibility ask us for every LogView; installed once, whatever is asked.
void installLogViewAccessibility();

// Accessibility speaks int offsets; a log of many days may pass INT_MAX characters.
inline int accessibleOffset(qint64 offset) { return int(std::clamp<qint64>(offset, 0, INT_MAX)); }

}  // namespace logview
