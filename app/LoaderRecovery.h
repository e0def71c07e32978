// --recover: whether the update passes of this process give a box that is
// found running its loader (an earlier update was cut off after the loader
// was started) its main program through that loader, and go on with the
// other stages. Off unless the command line asks for it; the dialog and the
// terminal front end take it from here, so every pass of the run sees one
// setting.
#pragma once

// The setting for the passes that start from now on.
bool LoaderRecoveryEnabled();

// Sets it for a scope and restores what it found.
class ScopedLoaderRecovery {
public:
    explicit ScopedLoaderRecovery(bool enabled);
    ~ScopedLoaderRecovery();
    ScopedLoaderRecovery(const ScopedLoaderRecovery&) = delete;
    ScopedLoaderRecovery& operator=(const ScopedLoaderRecovery&) = delete;

private:
    bool m_previous;
};
