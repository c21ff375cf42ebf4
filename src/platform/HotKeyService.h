// The display's keyboard as hot keys see it: a new grabbing connection for each client that
// owns combinations (two clients of one process collide as two programs do), and key presses
// made up by the program itself, which the self-test uses to press its own hot keys.
#pragma once

#include "platform/HotKeyGrabber.h"

#include <memory>

namespace zandrel::platform {

class HotKeyService {
public:
    virtual ~HotKeyService() = default;

    // A connection of its own; nothing, with `status` set, when the display cannot be reached.
    virtual std::unique_ptr<HotKeyGrabber> connect(HotKeyStatus& status) = 0;

    // Whether presses can be made up at all.
    virtual bool canSynthesizeKeys() = 0;
    // Puts the combination's modifiers and then its key down, as typed; releaseKeys lets them
    // go in the other order. 0 or a status.
    virtual HotKeyStatus pressKeys(QKeyCombination combination) = 0;
    virtual HotKeyStatus releaseKeys(QKeyCombination combination) = 0;
};

} // namespace zandrel::platform
