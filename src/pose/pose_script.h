#pragma once
// A pose sequence as an sna motion script and back.
//
// The script runner sends one frame per step and one step per tick, and a
// TIMER row sets the interval before the next tick; a step also carries out
// the control rows (TIMER, GO, OD) behind its frame. The player sends a
// step's frames together and then waits the step's duration. So a pose step
// of n frames lasting d ms becomes:
//
//     ; step k: d ms
//     SW c1 w1
//     TIMER 20            only when n > 1: the step's other frames follow
//     SW c2 w2            at the runner's shortest tick
//     ...
//     SW cn wn
//     TIMER d-20*(n-1)    what is left of d before the next step's first frame
//
// The step's frames go out 20 ms apart instead of back to back (9.4 ms
// each), and the next step starts d ms after this one's first frame, as
// when played; a script run by "Step" sends the same frames in the same
// order, one per press.
// PoseSequence holds every step to at least 20 ms per frame, so the last
// TIMER is never below the runner's 20 ms and no step is stretched. A loop
// is "$1" before the first step and "GO 1" after the last; GO sends nothing
// and takes no tick, so the last step keeps its duration across the jump.
// The "; step" comments only tell the importer which frames form a step:
// the loader skips them.
#include "pose/pose_sequence.h"

#include <QByteArray>
#include <QString>

namespace snake {

// The script of sequence; with loop, it repeats until stopped.
QString export_sna(const PoseSequence& sequence, bool loop);
// The rows export_sna writes (the loader reads at most kScriptRows).
int exported_rows(const PoseSequence& sequence, bool loop);
// Why sequence cannot become a script the loader reads whole, or empty.
QString export_problem(const PoseSequence& sequence, bool loop);

struct PoseImport {
    PoseSequence sequence;
    bool loop = false;  // the script repeats the steps until stopped
    QString error;      // what could not be shown as steps, and where
    bool ok() const { return error.isEmpty(); }
};

// Reads back a script made of SW and TIMER rows, comments, and loops that
// can be shown as steps: "$d" before the first SW with "GO d" at the end
// (played in a loop), and DO k … OD (its passes become steps one after the
// other). A "; step" comment starts a step holding the SW rows up to the
// next one; any other SW row is a step of its own. A step lasts the ticks
// the runner gives its frames. Anything else is refused with the line and
// what cannot be shown; the script is read the way the loader reads it
// (case-blind, one line up to 79 characters, CR dropped, Ctrl-Z ends it).
PoseImport import_sna(const QByteArray& script);
PoseImport import_sna(const QString& text);
// The script in the file at path, read the safe way (at most the loader's
// kMaxScriptBytes). The error names the file: why it could not be read, or
// (by its name alone) the line that cannot be shown as steps.
PoseImport import_sna_file(const QString& path);

}  // namespace snake
