/** True in the web build of the test configuration only (set by the build). */
declare const __VORN_TEST_BUILD__: boolean;
