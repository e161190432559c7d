// The RouterOS API client library.
