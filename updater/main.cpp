/*
 * Entry point: runs one Patchwell update over the command line and returns run()'s status, which
 * is always 0.
 */
#include "patchwell.h"

int main(int argc, char **argv)
{
    Patchwell patchwell;
    return patchwell.run(platform::arguments(argc, argv));
}
