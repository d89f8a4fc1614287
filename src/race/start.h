// The game main flow between front end and race.
#pragma once

// Runs the game until the player quits; returns to the shell, which takes the normal exit.
void startGameMain();
