#pragma once

struct HttpRequest;

namespace Http {

// Whether the request carries a key, a token, a cookie or credentials (in a
// header, the query or the address): such a request follows a redirect only
// within the same origin.
bool carriesSecret(const HttpRequest &request);

} // namespace Http
