#include "api/models.h"

// Filled in by the order model work.
Order Order::from_dict(const Json&) { throw OrderError("not implemented"); }
QString Order::_format_address(const Json&, const Json&) { return {}; }
double Order::_to_float(const Json&) { return 0.0; }
bool json_is_empty(const Json& value) { return value.is_null(); }
QString json_text(const Json&) { return {}; }
