// The frame's own: the recording that the walk's marks feed.
#pragma once

namespace mirquand {

class Recording;

// The recording of the walks from now on (nullptr: none), over a schedule of
// that many seconds.
void SetWalkRecording(Recording* recording, double seconds);

}  // namespace mirquand
