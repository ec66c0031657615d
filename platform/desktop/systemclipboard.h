// The desktop's clipboard as plain text, for the presets' copy and paste.
#pragma once

#include "patch/host.h"

class TSystemClipboard : public TTextClipboard
{
public:
    // Nothing when there is no application object or the clipboard holds no text.
    std::optional<std::string> Text() const override;
    void SetText(const std::string& text) override;
};
