#pragma once

#include <QString>

// The random values and the code challenge of an OAuth sign-in with PKCE (S256).

// 32 secure random bytes in base64url without padding: 43 characters.
QString randomURLSafeToken();
// The SHA-256 of the verifier's UTF-8 bytes in base64url without padding.
QString pkceCodeChallenge(const QString &verifier);
