#pragma once

struct HttpRequest;

namespace Http {

// Whether the request carries a key, a token, a cookie or credentials (in a
// header, the query, the address or the body).
bool carriesSecret(const HttpRequest &request);

// Whether a redirect may take the request to another origin: only one that
// carries neither a secret nor a body (a chat's words, a project's files) and
// that doesn't ask to stay.
bool mayLeaveOrigin(const HttpRequest &request);

} // namespace Http
