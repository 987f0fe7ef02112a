#pragma once

// The app's services as a test makes them, each the test's own: the system's
// clock and a reference date no backend answered, the open project's mirror, the account client and store with its
// session, model discovery, the Figma sign-in and the hosting stores.
#include "account/AccountServiceClient.h"
#include "account/ProductSession.h"
#include "account/TamvelAccountStore.h"
#include "app/ui/AppServices.h"
#include "figma/FigmaOAuth.h"
#include "models/ModelDiscoveryController.h"
#include "platform/Clock.h"
#include "platform/ReferenceDate.h"
#include "publish/hosting/HostingOAuthSession.h"
#include "publish/hosting/HostingSiteSettings.h"
#include "publish/hosting/HostingStores.h"
#include "publish/hosting/HostingTokens.h"
#include "workspace/ProjectContext.h"

struct TestAppServices
{
    SystemClock clock;
    ReferenceDate referenceDate{clock};
    ProjectContext project;
    AccountServiceClient accountClient;
    TamvelAccountStore account{accountClient, clock};
    AccountProductSession productSession{account};
    ModelDiscoveryController models;
    FigmaAuthSession figma{productSession};
    HostingTokens tokens;
    HostingSiteSettings sites;
    HostingOAuthSession signIn;
    HostingStores hosting{tokens, sites, signIn, productSession, project, clock};
    AppServices services{clock, referenceDate, project, accountClient, account, models, figma, hosting};
};
