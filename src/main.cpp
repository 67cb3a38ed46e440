/*
 * Starts the program through run_app, which never returns.
 */
#include "lib/run_app.hpp"

int main() {
    vindora::lib::run_app();
}
