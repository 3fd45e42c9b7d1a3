#pragma once
#include "KestCore/ToolKit/Clip/ClipEngine.hpp"

namespace KestCore {

// What plays the clip editor's edit: the pieces of the source as the probe describes it, laid
// out on output time, with their speeds (pitch kept), volumes, gaps, fades and music. Called
// on the main thread only and never waits there; an implementation queues its own work.
class ClipPreview {
public:
    virtual ~ClipPreview() = default;

    // Replaces what plays. Neither the position nor playing carries over: the editor seeks
    // and starts it again after every load.
    virtual void load(const ClipComposed& composed) = 0;
    // To the picture and sound at output second `seconds`, exactly, not the nearest key frame.
    virtual void seek(double seconds) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    // The output second being shown.
    virtual double position() const = 0;
    virtual bool playing() const = 0;
};

} // namespace KestCore
