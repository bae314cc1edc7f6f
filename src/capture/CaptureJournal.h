#pragma once

#include "core/JournalReader.h"

#include <memory>

class Capture;

// The journal's read model over a capture controller: its store and settings, its day served from
// memory, and the calendar's meetings read on a worker thread. The one place that ties the read
// model to where meetings come from. The controller must outlive the reader.
std::unique_ptr<JournalReader> captureJournal(Capture& capture, QObject* parent = nullptr);
