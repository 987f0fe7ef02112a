#pragma once

class Clock;
class HostingOAuthSession;
class HostingSiteSettings;
class HostingTokens;
class ProductSession;
class ProjectContext;

// What every publish pane of a window shares, owned by the app (tests bring
// their own): the keyring's tokens, the remembered sites, the browser sign-in
// with its cached client settings, the product account's session, the open
// project and the clock. Main thread.
struct HostingStores
{
    HostingTokens &tokens;
    HostingSiteSettings &sites;
    HostingOAuthSession &signIn;
    ProductSession &session;
    ProjectContext &project;
    Clock &clock; // the waits of polls and sign-ins, a publish's time limit, how long a note of the window stays
};
