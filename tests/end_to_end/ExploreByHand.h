#pragma once

// Runs the application with one simulated sensor attached until the operator quits it; the
// panels and confirmations are the product's own dialogs. Gives the exit code.
int exploreByHand(int argc, char** argv);
