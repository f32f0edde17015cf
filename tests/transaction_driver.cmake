# The driver's tests sign with the key files of the signer_keys fixture
# (whose helper is defined by a file included after this one).
cmake_language(DEFER CALL tarv_require_signer_keys test_transaction_driver)
