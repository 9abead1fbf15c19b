/*
 * Hands the command line to supervisor_main and returns its exit code.
 */
#include "supervisor/job_run.hpp"

int main(int argc, char** argv) {
    return pelvaro::supervisor::supervisor_main(argc, argv);
}
