// The engine as contraptions, makers and editor forms see it, for tests: a patch-changed flag, a
// lock that records whether it is held, one signal graph and a clipboard held in memory.
#pragma once

#include "patch/host.h"
#include "patch/siggraph.h"

#include <optional>
#include <string>

namespace testsupport {

class FakeClipboard : public TTextClipboard
{
public:
    std::optional<std::string> Text() const override { return Content; }
    void SetText(const std::string& text) override { Content = text; }
    std::optional<std::string> Content;
};

class FakeEngine : public TEngineHost
{
public:
    void SetPatchChanged(bool changed) override { Changed = changed; }
    bool PatchChanged() const override { return Changed; }
    void LockEngine() override { Locked = true; }
    void UnlockEngine() override { Locked = false; }
    KVDynSigContext* SignalContext() override { return &Context; }
    TTextClipboard& Clipboard() override { return Clip; }

    bool Changed = false;
    bool Locked = false;
    KVDynSigContext Context;
    FakeClipboard Clip;
};

} // namespace testsupport
