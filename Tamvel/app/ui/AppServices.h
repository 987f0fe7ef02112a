#pragma once

class AccountServiceClient;
class Clock;
class FigmaAuthSession;
class ModelDiscoveryController;
class ProjectContext;
class ReferenceDate;
class TamvelAccountStore;
struct HostingStores;

// The application's services. TamvelApp makes each once, in order, and hands
// them down at construction: no view or logic reads a process-wide instance of
// them. They outlive every window. Main thread.
struct AppServices
{
    // The time and waits of everything that waits or times.
    Clock &clock;
    // The date written into sites and prompts (the product backend's, once it answered).
    const ReferenceDate &referenceDate;
    // The open project, mirrored for the windows outside the main window.
    ProjectContext &project;
    AccountServiceClient &accountClient;
    // The product account (its record, credits and session).
    TamvelAccountStore &account;
    ModelDiscoveryController &models;
    FigmaAuthSession &figma;
    // The keyring's hosting tokens, the sites, the browser sign-in, the
    // product session, the project and the clock, as the publish panes share them.
    const HostingStores &hosting;
};
