/*
 * Hands the command line to helper_main and exits with its result.
 */
#include "helper/helper_session.hpp"

int main(int argc, char** argv) {
    return pelvaro::helper::helper_main(argc, argv);
}
