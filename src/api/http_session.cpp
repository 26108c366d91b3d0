#include "api/http_session.h"
