# Sourced by the test scripts: the tests that start Google's emulators (Firestore, Auth) or a browser
# (Qt WebEngine's Chromium, headless Chromium), as a ctest name pattern. Only these are run once more
# when they fail (their Java, Node and browser processes run into time limits on a busy machine);
# every other test must pass the first time. They are left out of the runs under a moved clock.
# shellcheck disable=SC2034
external_tests='Firestore|firestore|coins_out_bench|FirebaseAuth|WebSignIn|auth_install_firebase_tools|screens_qml_wallet|program_walk|ProgramWalk'
