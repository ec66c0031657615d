/*
 * Turns a result code of the wave layer into one sentence for messages, by a switch over the
 * layer's own codes.
 */
#include "platform/wave/wavedevice.h"

std::string WaveErrorText(int result)
{
    switch (result) {
    case wrOK: return "The operation completed successfully.";
    case wrBadDevice: return "The sound device number is out of range, or the device is no longer there.";
    case wrAllocated: return "The sound device is already in use.";
    case wrInvalidHandle: return "The sound device is not open.";
    case wrNoMemory: return "There is not enough memory for the sound device.";
    case wrBadFormat: return "The sound device does not take 44100 Hz 16-bit stereo.";
    case wrUnprepared: return "The sound buffer was not prepared.";
    case wrStillPlaying: return "Sound buffers are still queued on the device.";
    case wrNotSupported: return "The sound device does not support this operation.";
    case wrBadParameter: return "A parameter passed to the sound device is invalid.";
    case wrQueueFull: return "Too many sound buffers are queued on the device.";
    case wrDeviceFailed: return "The sound device stopped working.";
    case wrDeviceGone:
        return "The sound device stopped working. The studio must be restarted to reach it again.";
    case wrNotResponding: return "The sound device does not respond.";
    case wrPending: return "The sound device has not answered yet.";
    // Any code the switch does not name, a back end's wrHostBase + n among them, gets a general
    // sentence carrying its number, so the text is never empty: 1003 gives "Unknown sound device
    // error 1003.".
    default: return "Unknown sound device error " + std::to_string(result) + ".";
    }
}
