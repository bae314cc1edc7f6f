#pragma once

#include "core/JournalReader.h"

#include <functional>
#include <memory>

class Capture;
struct RecordingPolicy;

// The journal's read model over a capture controller: its store and settings, its day served from
// memory, and the calendar's meetings read on a worker thread. The one place that ties the read
// model to where meetings come from. The controller must outlive the reader.
std::unique_ptr<JournalReader> captureJournal(Capture& capture, QObject* parent = nullptr);

// The recording policy `capture` holds at the moment of asking (the default once the controller is
// gone, or without one), as the shell hands it to the pages it builds: the pages read it from
// there rather than through the controller.
std::function<RecordingPolicy()> capturePolicy(Capture* capture);
