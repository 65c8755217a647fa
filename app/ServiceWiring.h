#pragma once
// The session's calls into services that live in areas the session does not link, answered by the
// real services once they exist. Called once at launch, before the first take.
namespace murmelo {
void wireServices();
// A proofread request's sentence before, found by the typing brains (the launch and the battery).
void wireSentenceEnds();
// The take's route to the cloud and the name check, its warm-ups, and undo learning.
void wireTakeRoute();
// Typing assistance: its settings' migrations at launch and the log of learning from edits.
void wireTypeAssist();
// Text transforms: their keys, the session's run, the key-down selection and served polish's borrowings.
void wireTransforms();
// The dictation's live-work marks and the self-updater's start at launch.
void wireUpdater();
}
