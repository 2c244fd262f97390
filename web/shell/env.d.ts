/** True in the web build of the test configuration only (set by the build). */
declare const __VORN_TEST_BUILD__: boolean;
// The product's web address (a build setting), named in the PDFs the tools write.
declare const __VORN_WEB_ORIGIN__: string;
