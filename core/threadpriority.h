// Background priority for the scan's own threads.
//
// A full scan reads every folder of the home folder and of the chosen volumes; at normal
// priority it competes with the desktop for the processors and the disk. The scan's threads
// (the stream's thread and the walk's workers) therefore lower themselves, each one only itself:
// the process, the GUI thread and every other thread keep their priorities.
#pragma once

namespace quill {

// Lowers the calling thread, and only it, to nice 10 (a nicer value it already has is kept)
// and to the lowest best-effort I/O level (7): the desktop's own reads and writes go first, yet
// the scan still moves while another job keeps the disk busy. A refusal leaves that part as it
// was: the scan is as correct at normal priority, only less considerate.
void lowerThreadPriority();

} // namespace quill
