#pragma once

#include "api/http_session.h"

#include <QString>
#include <chrono>
#include <curl/curl.h>

// How the session judges the outcome of one try, shared by the transfer and
// the redirect chain: which failures are worth another try, how long to wait
// before it, and how an address is written in the logs. Private to the
// session's own sources.
namespace http_policy {

// The try got no answer at all: worth another one.
bool is_no_answer(CURLcode code);
// The kind of failure the operator is told about.
TransportError::Kind kind_of(CURLcode code);
// A write is tried again only when it surely never reached the service: no
// connection could be made, or not one byte of the request went out.
bool write_not_sent(CURLcode code, bool request_sent);
// The service refused before doing anything.
bool write_refused_status(long status);
// The statuses that are tried again (a write only on a refusal).
bool is_retried_status(long status);
// No wait before the first retry, then 2 s, 4 s: a 1 s factor doubling.
std::chrono::milliseconds backoff(int retry_number);

// The failure of an answer above HttpSession::MAX_BODY_BYTES.
QString too_big_description();

// The path of an address; empty when the address cannot be read.
QString path_of(const QString& url);
// An address as it may be logged: without its query.
QString loggable(const QString& url);

} // namespace http_policy
