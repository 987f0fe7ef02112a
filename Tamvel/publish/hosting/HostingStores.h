#pragma once

class HostingOAuthSession;
class HostingSiteSettings;
class HostingTokens;
class ProductSession;
class ProjectContext;

// What every hosting pane of a window shares, owned by the app (tests bring
// their own): the keyring's tokens, the remembered sites, the browser sign-in
// with its cached client settings, the product account's session and the
// open project. Main thread.
struct HostingStores
{
    HostingTokens &tokens;
    HostingSiteSettings &sites;
    HostingOAuthSession &signIn;
    ProductSession &session;
    ProjectContext &project;
};
