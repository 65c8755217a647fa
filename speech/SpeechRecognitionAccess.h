#pragma once
// Speech recognition permission (only the older recognizer asks for it).
namespace murmelo::SpeechRecognitionAccess {

bool authorized();
// Authorized: true at once; never asked: the system's request and whether it ended authorized;
// denied or restricted: false without asking.
bool request();
// Opens the wizard on "speech-recognition" when never asked; true only when authorized.
bool authorizedOrWizard();

}  // namespace murmelo::SpeechRecognitionAccess
