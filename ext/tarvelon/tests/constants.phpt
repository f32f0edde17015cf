--TEST--
The 39 constants: names, order, values and kinds; case-sensitive
--FILE--
<?php
$constants = get_defined_constants(true)['tarvelon'];
echo count($constants), "\n";
foreach ($constants as $name => $value) {
    echo $name, ' ', gettype($value), ' ', var_export($value, true), "\n";
}
var_dump(defined('tarv_s_ok'), defined('Tarv_C_Merchant_ID'));
?>
--EXPECT--
39
TARV_C_MERCHANT_ID string 'merchantID'
TARV_C_KEYS_DIRECTORY string 'keysDirectory'
TARV_C_SEND_TO_PRODUCTION string 'sendToProduction'
TARV_C_TARGET_API_VERSION string 'targetAPIVersion'
TARV_C_KEY_FILENAME string 'keyFilename'
TARV_C_SERVER_URL string 'serverURL'
TARV_C_NAMESPACE_URI string 'namespaceURI'
TARV_C_PASSWORD string 'password'
TARV_C_ENABLE_LOG string 'enableLog'
TARV_C_LOG_DIRECTORY string 'logDirectory'
TARV_C_LOG_FILENAME string 'logFilename'
TARV_C_LOG_MAXIMUM_SIZE string 'logMaximumSize'
TARV_C_TIMEOUT string 'timeout'
TARV_C_PROXY_SERVER string 'proxyServer'
TARV_C_PROXY_USERNAME string 'proxyUsername'
TARV_C_PROXY_PASSWORD string 'proxyPassword'
TARV_C_SSL_CERT_FILE string 'sslCertFile'
TARV_SK_XML_DOCUMENT string '_xmlDocument'
TARV_SK_ERROR_INFO string '_errorInfo'
TARV_SK_RAW_REPLY string '_rawReply'
TARV_SK_FAULT_DOCUMENT string '_faultDocument'
TARV_SK_FAULT_CODE string '_faultCode'
TARV_SK_FAULT_STRING string '_faultString'
TARV_SK_FAULT_REQUEST_ID string '_faultRequestID'
TARV_AB_NO_CHECK integer 0
TARV_AB_KEEP_CURRENT integer 1
TARV_AB_OVERWRITE integer 2
TARV_PT_HTTP integer 0
TARV_PT_SOCKS5 integer 1
TARV_S_OK integer 0
TARV_S_PHP_PARAM_ERROR integer -1
TARV_S_PRE_SEND_ERROR integer 1
TARV_S_SEND_ERROR integer 2
TARV_S_RECEIVE_ERROR integer 3
TARV_S_POST_RECEIVE_ERROR integer 4
TARV_S_CRITICAL_SERVER_FAULT integer 5
TARV_S_SERVER_FAULT integer 6
TARV_S_OTHER_FAULT integer 7
TARV_S_HTTP_ERROR integer 8
bool(false)
bool(false)
