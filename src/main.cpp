/*
 * Runs the dialogue on what standard_io() gives, and exits with its result as status.
 */
#include "dialogue.hpp"

int main() { return run_dialogue(standard_io()); }
