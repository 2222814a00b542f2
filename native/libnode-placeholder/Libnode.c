/* Takes the place of libnode.dll, which the addon loads before its native core: in the
 * installation layout and in the addon's tests. The tests' fixture native core lists it as a
 * dependency (by its soname "libnode.dll"), as the real native core imports libnode.dll; the
 * dependency resolves only because the addon loads this library first. */
int QuorvelFixtureLibnodeLoaded(void) {
    return 1;
}
